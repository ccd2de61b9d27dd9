// ID3 tags: the title and artist of ID3v2 (2.2 to 2.4) at the head of a file,
// else of ID3v1 in its last 128 bytes. Never fails: an unreadable file or a
// broken tag gives what was found, maybe nothing.
async function readTags(file){
  const tags={};
  try{
    const head=new Uint8Array(await file.slice(0,10).arrayBuffer());
    if(head.length===10&&head[0]===73&&head[1]===68&&head[2]===51&&head[3]>=2&&head[3]<=4&&head[4]!==255){
      // The tag's bytes after its header, at most 1 MiB of them.
      const size=Math.min(syncsafe(head,6),1<<20);
      Object.assign(tags,id3v2(head[3],head[5],new Uint8Array(await file.slice(10,10+size).arrayBuffer())));
    }
    if(!(tags.title&&tags.artist)&&file.size>=128){
      const v1=new Uint8Array(await file.slice(file.size-128).arrayBuffer());
      if(v1[0]===84&&v1[1]===65&&v1[2]===71){
        const text=(a,b)=>new TextDecoder('latin1').decode(v1.subarray(a,b)).split('\0')[0].trim();
        tags.title=tags.title||text(3,33);
        tags.artist=tags.artist||text(33,63);
      }
    }
  }catch(e){}
  for(const k of ['title','artist'])if(tags[k])tags[k]=tags[k].slice(0,200);
  return tags;
}
const syncsafe=(b,i)=>(b[i]&127)<<21|(b[i+1]&127)<<14|(b[i+2]&127)<<7|b[i+3]&127;
const be32=(b,i)=>(b[i]<<24|b[i+1]<<16|b[i+2]<<8|b[i+3])>>>0;
// Undoes unsynchronisation: every 0xFF 0x00 was written for 0xFF.
function unsync(b){
  const out=[];
  for(let i=0;i<b.length;i++){out.push(b[i]);if(b[i]===255&&b[i+1]===0)i++}
  return Uint8Array.from(out);
}
function id3v2(version,flags,b){
  const out={},FIELDS={TIT2:'title',TT2:'title',TPE1:'artist',TP1:'artist'};
  if(flags&128&&version<4)b=unsync(b);
  let p=0;
  // An extended header: 2.3 counts its size without the size's own 4 bytes.
  if(flags&64&&version>2)p=version===4?syncsafe(b,0):4+be32(b,0);
  const idLength=version===2?3:4,headLength=version===2?6:10;
  while(p+headLength<=b.length){
    const id=String.fromCharCode(...b.subarray(p,p+idLength));
    if(!/^[A-Z0-9]+$/.test(id))break; // padding
    const size=version===2?b[p+3]<<16|b[p+4]<<8|b[p+5]:version===4?syncsafe(b,p+4):be32(b,p+4);
    const format=version===2?0:b[p+9];
    let data=b.subarray(p+headLength,p+headLength+size);
    p+=headLength+size;
    const field=FIELDS[id];
    if(!field||out[field])continue;
    if(version===3){
      if(format&0xc0)continue; // compressed or encrypted
      if(format&0x20)data=data.subarray(1); // group id
    }else if(version===4){
      if(format&0x0c)continue;
      if(format&0x40)data=data.subarray(1);
      if(format&0x01)data=data.subarray(4); // data length
      if(format&0x02)data=unsync(data);
    }
    const text=decodeText(data);
    if(text)out[field]=text;
  }
  return out;
}
// A text frame: its encoding byte, then the text; the first of several values.
function decodeText(d){
  if(!d.length)return '';
  let rest=d.subarray(1),code=['latin1','utf-16','utf-16be','utf-8'][d[0]];
  if(!code)return '';
  if(code==='utf-16'){
    if(rest[0]===254&&rest[1]===255){code='utf-16be';rest=rest.subarray(2)}
    else{code='utf-16le';if(rest[0]===255&&rest[1]===254)rest=rest.subarray(2)}
  }
  return new TextDecoder(code).decode(rest).split('\0')[0].trim();
}
