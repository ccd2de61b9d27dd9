// The library's model, without the document: search keys, filtering, the
// sorts, the queue that a started track plays on through, and the rows a
// virtual list renders. One global, so that nothing else of it meets the
// page's other names.
const libraryModel=(()=>{
  // Case and accents ignored: "Café" and "CAFE" both read "cafe".
  const fold=s=>String(s==null?'':s).normalize('NFD').replace(/[\u0300-\u036f]/g,'').toLowerCase();
  // One string per track, made once: a keystroke then costs one indexOf per
  // word and track. The fields stand on lines of their own, so that no word
  // matches across two of them.
  const searchKey=t=>fold(t.title)+'\n'+fold(t.artist)+'\n'+fold(t.album)+'\n'+fold(t.path);
  const prepare=tracks=>tracks.map(searchKey);
  // The query's words, folded; every one must occur in a track's key.
  const words=query=>fold(query).split(/\s+/).filter(Boolean);
  // The positions of `order` (track indices, in the order shown) whose keys
  // hold every word of `query`, in one pass; an empty query keeps them all.
  function filter(order,keys,query){
    const w=words(query),n=w.length,out=[];
    if(!n)return order.slice();
    outer:for(let k=0;k<order.length;k++){
      const key=keys[order[k]];
      for(let j=0;j<n;j++)if(key.indexOf(w[j])<0)continue outer;
      out.push(order[k]);
    }
    return out;
  }
  // Ranks of a text field: equal texts share a rank, the collator's order
  // (numbers by value, case and accents aside) decides, and empty texts come
  // last. Sorting 10,000 tracks then compares numbers, not texts.
  const collator=new Intl.Collator(undefined,{numeric:true,sensitivity:'base'});
  function ranks(tracks,field){
    const texts=tracks.map(field),distinct=Array.from(new Set(texts)).sort((a,b)=>(a==='')-(b==='')||collator.compare(a,b));
    // Texts the collator holds equal ("Zed", "zed") share a rank too.
    const rank=new Map();
    distinct.forEach((s,i)=>rank.set(s,i&&!collator.compare(s,distinct[i-1])?rank.get(distinct[i-1]):i));
    return Int32Array.from(texts,s=>rank.get(s));
  }
  const text=v=>typeof v==='string'?v:'';
  // A missing number sorts after every number; a missing disc is the first.
  const num=(v,missing)=>typeof v==='number'&&Number.isFinite(v)?v:missing;
  const SORTS={
    // Album artist where there is one, so that a compilation stays together.
    artist:tracks=>{
      const artist=ranks(tracks,t=>text(t.albumartist)||text(t.artist)),album=ranks(tracks,t=>text(t.album));
      return (a,b)=>artist[a]-artist[b]||album[a]-album[b]||num(tracks[a].disc,1)-num(tracks[b].disc,1)||
        num(tracks[a].track,Infinity)-num(tracks[b].track,Infinity)||a-b;
    },
    title:tracks=>{
      const title=ranks(tracks,t=>text(t.title)),artist=ranks(tracks,t=>text(t.artist));
      return (a,b)=>title[a]-title[b]||artist[a]-artist[b]||a-b;
    },
    // The index lists tracks in the order the scan met them: new files last.
    added:()=>(a,b)=>a-b,
  };
  const SORT_NAMES=Object.keys(SORTS);
  // Track indices in the order of sort `name` (the default: by artist).
  function sort(tracks,name){
    const order=Array.from(tracks,(_,i)=>i),cmp=(SORTS[name]||SORTS.artist)(tracks);
    return order.sort((a,b)=>cmp(a,b)||0);
  }
  // The queue: the tracks as shown (sorted and filtered) when one of them was
  // started, kept as they were whatever the view does afterwards.
  // `shown` is an array of tracks, `at` the position of the started one.
  const queue=(shown,at)=>({items:shown.slice(),at,mix:null,mixAt:0});
  const current=q=>q&&q.at>=0&&q.at<q.items.length?q.items[q.at]:null;
  // Fisher-Yates over the positions other than `first`, which leads.
  function mixFrom(n,first,random){
    const rest=[];
    for(let i=0;i<n;i++)if(i!==first)rest.push(i);
    for(let i=rest.length-1;i>0;i--){const j=Math.floor(random()*(i+1));[rest[i],rest[j]]=[rest[j],rest[i]]}
    return [first,...rest];
  }
  // Moves the queue `by` (1 next, -1 previous) and gives the track to play,
  // or null when there is none (the end with repeat off; the queue stays).
  // repeat: 'off', 'all' or 'one' (a track that ended plays again; a press
  // of next or previous still moves on). shuffle: a random order of the
  // whole queue, made when asked for and from the playing track, so that
  // previous goes back the way next came; turned off, the queue goes on from
  // the playing track in its own order.
  function step(q,by,{repeat='off',shuffle=false,ended=false,random=Math.random}={}){
    const n=q?q.items.length:0;
    if(!n)return null;
    if(repeat==='one'&&ended)return current(q);
    if(!shuffle){
      let at=q.at+by;
      if(at<0||at>=n){if(repeat!=='all')return null;at=(at%n+n)%n}
      q.at=at;
      return current(q);
    }
    if(!q.mix||q.mix[q.mixAt]!==q.at){q.mix=mixFrom(n,q.at,random);q.mixAt=0}
    let m=q.mixAt+by;
    if(m<0||m>=n){if(repeat!=='all')return null;m=(m%n+n)%n}
    q.mixAt=m;
    q.at=q.mix[m];
    return current(q);
  }
  // The rows of a virtual list to render: those in the viewport plus
  // `margin` rows on each side, as [first, end). `top` is where the first
  // one stands, `height` the whole list's.
  function rows({scrollTop,rowHeight,viewport,margin,count}){
    const height=count*rowHeight;
    if(!(rowHeight>0)||count<=0)return {first:0,end:0,top:0,height:Math.max(height,0)};
    const top=Math.min(Math.max(scrollTop,0),Math.max(height-viewport,0));
    const first=Math.max(0,Math.floor(top/rowHeight)-margin);
    const end=Math.min(count,Math.ceil((top+Math.max(viewport,0))/rowHeight)+margin);
    return {first,end,top:first*rowHeight,height};
  }
  // The scroll offset that shows row `i` whole, moving to the nearest edge
  // only when it is not shown already.
  function reveal(i,{scrollTop,rowHeight,viewport}){
    const y=i*rowHeight;
    if(y<scrollTop)return y;
    if(y+rowHeight>scrollTop+viewport)return Math.max(0,y+rowHeight-viewport);
    return scrollTop;
  }
  return {fold,searchKey,prepare,filter,SORT_NAMES,sort,queue,current,step,rows,reveal};
})();
