// What a screen reader needs of the page: a name for every control that has
// none of its own (the glyphs of the transport buttons, the unlabelled
// sliders and the file input), the equaliser's gain in dB, the current entry
// marked, and a polite word when the track changes.
(()=>{
  const name=(el,text)=>{if(el)el.setAttribute('aria-label',text)};
  name($('#prev'),'Previous');
  name($('#next'),'Next');
  name($('#speed'),'Speed');
  name($('#file'),'Load an audio file');
  name($('#xf'),'Crossfader');
  // A feature slider is named by the label before it, which does not wrap it.
  for(const s of $$('.fx'))name(s,s.previousElementSibling.textContent);
  const hz=f=>f>=1000?f/1000+' kHz':f+' Hz';
  for(const s of $$('.eqin')){
    name(s,'Equaliser '+hz(Number(s.dataset.freq)));
    const gain=()=>{const v=Number(s.value);s.setAttribute('aria-valuetext',(v>0?'+':'')+v+' dB')};
    gain();
    s.addEventListener('input',gain);
  }
  // Play or Pause, as the button's glyph says.
  const play=$('#play');
  const playName=()=>name(play,play.textContent==='⏸'?'Pause':'Play');
  playName();
  new MutationObserver(playName).observe(play,{childList:true,characterData:true,subtree:true});
  // The entry marked "on" is the current one for assistive technology too.
  const list=$('.playlist');
  const mark=()=>{for(const li of entries()){
    if(li.classList.contains('on'))li.setAttribute('aria-current','true');
    else li.removeAttribute('aria-current');
  }};
  mark();
  new MutationObserver(mark).observe(list,{subtree:true,childList:true,attributes:true,attributeFilter:['class']});
  // A track change is said once, politely, from a line no one sees.
  const say=document.createElement('div');
  say.id='barSay';
  say.setAttribute('role','status');
  say.setAttribute('aria-live','polite');
  const title=nowBar.querySelector('#barTitle');
  new MutationObserver(()=>{
    const text='Now playing: '+title.textContent;
    if((audio.src||waiting)&&say.textContent!==text)say.textContent=text;
  }).observe(title,{childList:true,characterData:true,subtree:true});
  nowBar.appendChild(say);
})();
